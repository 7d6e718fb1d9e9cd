; The example game of docs/making-a-game.md: a title menu, music, a message
; window, a choice, a wipe, an eased move, a save and the backlog.
; Lines are "label:", an instruction ("mov r1, 5") or a command call
; ("text(...)"); ";" starts a comment.
.stamp 1            ; change it when the script changes: old saves are then set aside
.start title

.equ BG_LAYER 0     ; sprite layers: higher numbers are drawn on top
.equ CHARA_LAYER 10
.equ TITLE_LAYER 20
.equ MENU 0         ; the button group of the title menu
.equ NO_FILE empty  ; an empty file name: no sound, no voice
.equ CHOICE_X 400   ; the two answers, one under the other
.equ CHOICE_Y 240
.equ CHOICE_Y2 320
.equ ANSWER 0       ; system memory word 0 keeps the last answer (system.dat)

; ---- the title ----------------------------------------------------------
title:
    set_title_text("Example")
    sp_set_ex(0, 0, 0, BG_LAYER, file("BG"))
    sp_text(0, 120, 480, "An Example Game", TITLE_LAYER)
    bgm_play(0, 0, 0, 250, 5, file("BGM01"), -1)   ; loop (1) and fade in (4)
    ; The Start button stands where START.pgd says and shows one cell of
    ; it: normal, then under the mouse, then pressed (tevimage --cells 1x3).
    btn_init(file("SE01"), NO_FILE, MENU)
    btn_set(1, 0, 0, start_clicked, file("START"), 0, MENU)
    run(1, 500, 0)          ; fade in: the queued pictures and the button
    wait(0, -1)             ; waits until the button's label clears the wait
    btn_release(-1, MENU)
    btn_uninit(MENU)
    sp_cls(TITLE_LAYER)

; ---- the story ----------------------------------------------------------
    ; The message window: text place and size, name place, font size.
    text_init(0, 550, 120, 110, 1040, 596, 120, 28)
    text_set_base(0, 530, 0, file("WINDOW"))
    text_set_color(0x301000, 0xFFC070, "Mira", 0)
    history_init(0xFFE080, 0xFFFFFF, 16, 0, 0, 36, 160, 0, 120)
    sp_set(2, 10, CHARA_LAYER, file("CHARA"))
    run(1, 300, 0)
    auto_set(1)             ; lines go on by themselves (or at a click)
    text(0, "Welcome. This is the example game.", "Mira", NO_FILE)

    ; A choice: each answer is a plate (a row of PLATE.pgd) with a text on
    ; it; the player's click jumps to the answer's label.
    text(0, "Do you like the day or the evening better?", "Mira", NO_FILE)
    select_init(0xFFFFFF, 0xFFE080, 0xFFFFFF, file("PLATE"))
    select(1)
    select_item(0, 3, CHOICE_Y, CHOICE_X, chose_day, "The day")
    select_item(0, 3, CHOICE_Y2, CHOICE_X, chose_evening, "The evening")
    end_select()
chose_day:
    mov r2, 1
    jmp answered
chose_evening:
    mov r2, 2
answered:
    mov r1, ANSWER
    mov sys[r1], r2

    ; A wipe to the evening with a bell: type 10 wipes through the rule
    ; mask Mask00.
    sp_set_ex(0, 0, 0, BG_LAYER, file("BG2"))
    se_play_ex(0, 0, 0, file("SE01"), -1)
    run(10, 800, 0)
    text(0, "The evening comes.", "Mira", NO_FILE)

    ; An eased move: 256 pixels to the right, overshooting a little (41).
    action_set_ease_move(600, 41, 0, 0, 256, CHARA_LAYER, 0)
    action_run(600, 0)
    text(0, "And I step aside.", "Mira", NO_FILE)

    ; A save in slot 0: a load comes back to the save point.
    save_point(0)
    save(1, 0)

    ; The backlog: opened for a second, then closed.
    auto_set(0)
    text_hide(0)
    history_begin()
    mov r4, 60
    gosub hold
    history_end()

    bgm_stop(1000, -1)
    mov r4, 60
    gosub hold
    end
ended:
    run(0, 0, 0)            ; the game ends a few frames after end
    jmp ended

start_clicked:              ; a button's label is called like gosub
    wait_clear()
    ret

hold:                       ; shows r4 frames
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
