; The demo game's script. It counts its starts in the system memory (kept in
; "system.dat" across runs) and notes the count in "demo.ini" in the save
; folder; then it plays its opening movie full-window (a key or a click
; skips it, else it ends by itself), fades in its first picture, a
; background with a character standing in the middle, changes the scene to
; dusk through a wipe with a rule mask, lets the character change pose
; through a cross-fade, step aside, turn half transparent and shake, glide
; back and bob on the spot, lets snow fall while the background waves,
; flashes white, and ends by itself. The screen shakes briefly as the
; character appears. Looping music fades in with the first picture, a bell
; rings with the wipe, and the music fades out before the end. Its window is
; named "Lumaro demo".
; At dusk a menu of two buttons offers the day back (the sun) or a talk (the
; moon, which ends in a choice of two answers); it lights up under the
; mouse, rings the bell on a click and, when nobody clicks, goes away after a
; few seconds; a right click or ESC closes it too.
; Then the character speaks in the message window (her name in her colour,
; a glossary word marked), each line going on by itself after a while or at
; a click; a caption stands at the top, the background is softened behind
; the words, the character's edges fade into the dusk and the opening movie
; loops silently in a corner. The backlog opens over a veil, scrolls to its
; oldest line and closes; the last line goes into the favourites file.
; Alt+Enter (or the window's maximise, or a double click on its title bar)
; switches between the window and full screen at any moment.
.stamp 0x20250101
.start main

.equ BOOT_COUNT 0      ; SystemMemory word: how many times the demo started
.equ BG_LAYER 0        ; the background's layer
.equ CHARA_LAYER 10    ; the character's layer (higher layers draw on top)
.equ WIPE_TYPE 10      ; the rule-mask wipe with mask 0 ("Mask\Mask00")
.equ ASIDE_SLOT 14     ; where the character steps to on the 21-slot grid
.equ BGM_LOOP_FADE 5   ; bgm_play flags: loop (1) and fade in (4)
.equ BGM_FADE_IN 250   ; the fade-in lasts four times this: one second
.equ MOVIE_SKIP_KEYS 1 ; ESC, SPACE, RETURN and both mouse buttons skip the movie
.equ MENU_GROUP 0      ; the menu's button group
.equ MENU_X 520        ; the menu's buttons, one under the other
.equ MENU_Y 200
.equ MENU_Y2 280
.equ BUTTON_W 240      ; a button's cell; its image holds three rows
.equ BUTTON_H 60
.equ MENU_TIME 5000    ; how long the menu waits for a click, ms
.equ NO_SOUND 0x0FFFFFFF
.equ BUTTON_PUSH 1      ; a button clicks on a new press of the primary button
.equ RIGHT_CLICK 0     ; system button slots
.equ ESC_KEY 16
.equ ALL_SYSTEM_BUTTONS 0xFFFF
.equ EASE_BACK_OUT 41  ; the easing curve that overshoots its target and comes back
.equ BOB_SET 1         ; the action set of the character's bobbing loop
.equ SHAKE_TIME 400    ; ms the screen shakes as the character appears
.equ SNOW_FLAKES 120   ; how many of the 255 flakes fall
.equ SNOW_DRIFT 400    ; pixels a flake drifts sideways on its way down (also its speed)
.equ RASTER_PERIOD 1500 ; ms of one wave of the background (and of its rise)
.equ EFFECT_FADE 500   ; ms the snow and the wave take to calm down
.equ EFFECTS_SNOW_RASTER 20 ; effect_stop mask: snow (4) and the screen raster (16)
.equ FLASH_TIME 250    ; ms of the white flash
.equ FONT_SIZE 28      ; the message window: text size and places
.equ TEXT_X 120
.equ TEXT_Y 596
.equ TEXT_W 1040
.equ TEXT_H 110
.equ NAME_X 120
.equ NAME_Y 550
.equ WINDOW_Y 530      ; the window's panel, across the bottom
.equ NAME_COLOUR 0xFFC070 ; the character's name and its edge colour
.equ NAME_EDGE 0x301000
.equ WORD_COLOUR 0x80D8FF ; glossary words
.equ WORD_EDGE 0x002040
.equ CHOICE_X 400      ; the two answers, one under the other
.equ CHOICE_Y 220
.equ CHOICE_Y2 300
.equ CHOICE_NORMAL 0xFFFFFF
.equ CHOICE_HOVER 0xFFE080
.equ CAPTION_LAYER 20  ; the caption at the top
.equ CAPTION_X 40
.equ CAPTION_Y 24
.equ MARK_LAYER 21     ; the glossary word's marker
.equ MOVIE_LAYER 30    ; the movie in the corner
.equ MOVIE_X 936
.equ MOVIE_Y 24
.equ VEIL_LAYER 40     ; darkens the scene behind the backlog
.equ BLUR_RADIUS 3     ; how soft the background turns behind the words

main:
    set_title_text("Lumaro demo")
    create_message(on_message)
    mov r1, BOOT_COUNT
    add sys[r1], 1
    write_private_profile_int(file("demo.ini"), sys[r1], "Starts", "Demo")

    ; The opening movie: the script goes on once it has ended.
    movie_play(MOVIE_SKIP_KEYS, file("OPENING"))

    ; The background at its own position, the character at the middle slot
    ; of the stand-position grid, standing on the bottom edge. Both show
    ; together at the run, which fades them in.
    sp_set_ex(0, 0xFFFF, 0xFFFF, BG_LAYER, file("BG"))
    sp_set(2, 10, CHARA_LAYER, file("CHARA"))
    bgm_play(0, 0, 0, BGM_FADE_IN, BGM_LOOP_FADE, file("BGM01"), -1)
    run(1, 500, 0)
    ; The screen shakes up and down for a moment as the character arrives.
    shake(0, SHAKE_TIME, 8, 0)
    mov r4, 90
    gosub hold

    ; Dusk falls: the new background opens from the bottom right corner.
    sp_set_ex(0, 0xFFFF, 0xFFFF, BG_LAYER, file("BG2"))
    se_play_ex(0, 0, 0, file("SE01"), -1)
    run(WIPE_TYPE, 800, 0)
    mov r4, 20
    gosub hold

    ; The message window (shown with the first line) and its settings: the
    ; character's name colour, the glossary words' colour and labels, the
    ; backlog's places and colours.
    text_init(0, NAME_Y, NAME_X, TEXT_H, TEXT_W, TEXT_Y, TEXT_X, FONT_SIZE)
    text_set_base(0, WINDOW_Y, 0, file("WINDOW"))
    text_set_color(NAME_EDGE, NAME_COLOUR, "Mira", 0)
    tips_set_color(WORD_EDGE, WORD_COLOUR)
    tips_set_label(word_end, word_start)
    history_init(0xFFE080, 0xFFFFFF, 16, 0, 0, 36, 160, 0, 120)

    ; The menu: two buttons under the mouse; a click jumps to the button's
    ; label, which ends the wait. r5 tells which one was clicked (0: none).
    btn_init(file("SE01"), NO_SOUND, MENU_GROUP)
    btn_set_ex(BUTTON_H, BUTTON_W, 0, 0, MENU_Y, MENU_X, BUTTON_PUSH, 0, 0, menu_sun, file("BTN1"), 0, MENU_GROUP)
    btn_set_ex(BUTTON_H, BUTTON_W, 0, 0, MENU_Y2, MENU_X, BUTTON_PUSH, 0, 0, menu_moon, file("BTN2"), 1, MENU_GROUP)
    ; A right click (system button 0) or ESC (16) closes it unanswered.
    system_btn_set(0, menu_close, RIGHT_CLICK)
    system_btn_set(0, menu_close, ESC_KEY)
    mov r5, 0
    run(0, 0, 0)
    wait(0, MENU_TIME)
    system_btn_release(ALL_SYSTEM_BUTTONS)
    btn_release(-1, MENU_GROUP)
    btn_uninit(MENU_GROUP)
    mov r3, r5
    eq r3, 1
    jz menu_not_sun, r3
    ; The sun: the day comes back for a moment.
    sp_set_ex(0, 0xFFFF, 0xFFFF, BG_LAYER, file("BG"))
    run(1, 300, 0)
    mov r4, 40
    gosub hold
    sp_set_ex(0, 0xFFFF, 0xFFFF, BG_LAYER, file("BG2"))
    run(1, 300, 0)
    jmp menu_done
menu_not_sun:
    mov r3, r5
    eq r3, 2
    jz menu_done, r3
    ; The moon: the character asks, and waits for an answer. In auto mode
    ; each line goes on by itself a while after it is shown (or at a click).
    auto_set(1)
    text(0, "Do you like the evening better, or the night?", "Mira", NO_SOUND)
    select_init(0, CHOICE_HOVER, CHOICE_NORMAL, file("CHOICE"))
    select(1)
    select_item(0, 3, CHOICE_Y, CHOICE_X, answer_evening, "The evening")
    select_item(0, 3, CHOICE_Y2, CHOICE_X, answer_night, "The night")
    end_select()
answer_evening:
    text(0, "Me too. The sky is warmest just now.", "Mira", NO_SOUND)
    jmp answered
answer_night:
    text(0, "Then let us wait for the stars together.", "Mira", NO_SOUND)
answered:
    auto_set(0)
    text_hide(0)
menu_done:
    run(0, 0, 0)

    ; The evening's talk, under a caption, with the background softened
    ; behind the words, the character's edges faded into the dusk and the
    ; opening movie looping without sound in the top right corner.
    msp_set(0, 0, 1, 0, MOVIE_Y, MOVIE_X, MOVIE_LAYER, file("OPENING"))
    msp_set_volume(0, MOVIE_LAYER)
    sp_text(0, CAPTION_Y, CAPTION_X, "Dusk over the meadow", CAPTION_LAYER)
    sp_gaussianblur(0, BLUR_RADIUS, BG_LAYER, BG_LAYER)
    sp_set_mask(0, 0, 0, file("MASK"), 320, 160, 0, 0, CHARA_LAYER)
    run(1, 300, 0)
    auto_set(1)
    text(0, "Good evening. The first snow is on its way.", "Mira", NO_SOUND)
    ; Message text is laid out two bytes at a time (one double-byte
    ; character): a tag in a line of single-byte letters must start at an
    ; even byte.
    text(0, "They say that <d0>winter bells</d> ring once when it falls.", "Mira", NO_SOUND)
    text(0, "Listen... can you hear it?", "Mira", NO_SOUND)
    auto_set(0)
    text_hide(0)
    ; The last line goes into the favourites file in the save folder.
    string(0) -> r7
    get_save_folder(r7)
    strcat("/favourites.txt", r7)
    favinit(r7)
    favsetmax(16)
    favadd("Listen... can you hear it?", NO_SOUND, "Mira", 0)
    favsave()

    ; The backlog over a veil: from the newest line, scrolled to the oldest,
    ; then closed.
    sp_set_ex(0, 0, 0, VEIL_LAYER, file("VEIL"))
    run(1, 200, 0)
    history_begin()
    mov r4, 60
    gosub hold
    history_get_max_pos() -> r6
    history_set_pos(r6)
    mov r4, 60
    gosub hold
    history_end()
    sp_cls(VEIL_LAYER)
    sp_cls(CAPTION_LAYER)
    ; The background sharp again.
    sp_set_ex(0, 0xFFFF, 0xFFFF, BG_LAYER, file("BG2"))
    run(1, 300, 0)

    ; The character waves: the new pose cross-fades over the old one in
    ; its own time (a run without a screen transition).
    sp_set_transition(400, 1, CHARA_LAYER, file("CHARA2"))
    run_no_wait()
    mov r4, 40
    gosub hold

    ; ... steps aside, turns half transparent and shakes for a moment.
    sp_set_pos(ASIDE_SLOT, CHARA_LAYER)
    sp_set_alpha(128, CHARA_LAYER)
    sp_set_shake(300, 6, 2, CHARA_LAYER)
    mov r4, 60
    gosub hold

    ; ... glides back to the middle on a back-out curve (a little past the
    ; mark and back), then bobs on the spot in a loop until the end.
    action_set_ease_move(600, EASE_BACK_OUT, 0, 0, -256, CHARA_LAYER, 0)
    action_run(600, 0)
    set_active_action(BOB_SET)
    action_set_straight(300, 0, -8, 0, CHARA_LAYER, 0)
    action_set_straight(300, 0, 8, 0, CHARA_LAYER, 0)
    action_loop_run(-1, BOB_SET)
    mov r4, 50
    gosub hold

    ; Snow falls over the dusk while the background waves under it; then
    ; both calm down and go.
    snow(SNOW_FLAKES, SNOW_DRIFT, 0, file("SNOW"))
    raster(RASTER_PERIOD, 0, 10, BG_LAYER)
    mov r4, 240
    gosub hold
    effect_stop(EFFECT_FADE, EFFECTS_SNOW_RASTER)
    mov r4, 45
    gosub hold

    ; The movie in the corner ends.
    msp_cls(MOVIE_LAYER)
    run(1, 300, 0)

    ; A white flash, held until it is over.
    flush(FLASH_TIME, 255, 255, 255)

    ; The music fades out over a second before the game ends.
    bgm_stop(1000, -1)
    mov r4, 70
    gosub hold
    ; Clearing the sets ends the bobbing where it started; one more frame
    ; shows the character standing still.
    action_clear_all()
    mov r4, 2
    gosub hold
    end
    ; The engine ends a few frames after end; until then the script stays
    ; here rather than run on into the labels below.
ended:
    run(0, 0, 0)
    jmp ended

; The menu's click labels: note the button and end the menu's wait.
menu_sun:
    mov r5, 1
    wait_clear()
    ret
menu_moon:
    mov r5, 2
    wait_clear()
    ret
menu_close:
    mov r5, 3
    wait_clear()
    ret

; Script messages. The player's window-mode toggle (Alt+Enter, the
; window's maximise, a double click on its title bar) is message 0; its
; parameter is the mode asked for: 1 full screen (from a window), 0 the
; window (from full screen). Another message is taken and let be. The
; handler runs between two frames, wherever the script stands; r20 is its
; own.
on_message:
    get_message() -> r20                     ; 0: the window-mode toggle
    jz switch_window_mode, r20
    ret
switch_window_mode:
    get_message_param(0) -> r20              ; 1: full screen, 0: the window
    set_window_mode(r20)
    ret

; The glossary word's labels: while its line waits, a marker stands over
; the word's start; when the line goes on, the marker goes. The word's
; place is in the text area, which starts at the window's text place.
word_start:
    tips_get_param(13, 0) -> r7
    tips_get_param(1, 0) -> r8
    add r7, r8
    tips_get_param(14, 0) -> r8
    tips_get_param(2, 0) -> r9
    add r8, r9
    sub r8, 14
    sp_set_ex(0, r8, r7, MARK_LAYER, file("MARK"))
    run_no_wait()
    ret
word_end:
    sp_cls(MARK_LAYER)
    run_no_wait()
    ret

; Holds the picture for r4 frames: every run with nothing queued lasts one
; frame.
hold:
    mov r2, 0
hold_next:
    run(0, 0, 0)
    add r2, 1
    mov r3, r2
    lt r3, r4
    jz hold_done, r3
    jmp hold_next
hold_done:
    ret
