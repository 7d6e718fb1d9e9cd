// The marks Japanese line breaking keeps off a row's start or end (UTF-8),
// for the tests of the wrap and of the boxes that show it.
#pragma once

namespace testing_support {

// The marks a row may not begin with: the Japanese stops, commas and dots,
// the iteration and prolonged-sound marks, the small kana, the ellipses, the
// closing brackets and quotes, their half-width forms, and the ASCII closing
// punctuation.
inline const char* const NoStartMarks[] = {
    "。", "、", "，", "．", "・", "：", "；", "？", "！", "ゝ", "ゞ", "ヽ", "ヾ", "々", "ー", "ぁ", "ぃ", "ぅ", "ぇ",
    "ぉ", "っ", "ゃ", "ゅ", "ょ", "ゎ", "ァ", "ィ", "ゥ", "ェ", "ォ", "ッ", "ャ", "ュ", "ョ", "ヮ", "ヵ", "ヶ", "…",
    "‥",  "」", "』", "）", "】", "〕", "］", "｝", "〉", "》", "’",  "”",  "～", "％", "｡",  "､",  "･",  "｣",  "ｧ",
    "ｨ",  "ｩ",  "ｪ",  "ｫ",  "ｬ",  "ｭ",  "ｮ",  "ｯ",  "ｰ",  "ﾞ",  "ﾟ",  ")",  "]",  "}",  ",",  ".",  "!",  "?",
    ":",  ";",  "%",
};

// The marks a row may not end with: opening brackets and quotes.
inline const char* const NoEndMarks[] = {"「", "『", "（", "【", "〔", "［", "｛", "〈", "《", "‘", "“", "｢", "(", "[", "{"};

}  // namespace testing_support
