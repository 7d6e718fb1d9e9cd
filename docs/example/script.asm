; The example game of docs/making-a-game.md: a title menu (Start, Load,
; Quit), music, a message window, a choice, a wipe, an eased move, the
; backlog the player opens with the wheel or the Up key, a save screen the
; player opens with a right click, a load screen, and an end that goes back
; to the title.
; Lines are "label:", an instruction ("mov r1, 5") or a command call
; ("text(...)"); ";" starts a comment.
.stamp 2            ; keep it while old saves still fit the script (the guide's "Patches")
.start boot

.equ BG_LAYER 0     ; sprite layers: higher numbers are drawn on top
.equ CHARA_LAYER 10
.equ TITLE_LAYER 20 ; the title's name and the labels of its buttons (20-23)
.equ VEIL_LAYER 30  ; darkens the scene behind the backlog and the slots
.equ HEADER_LAYER 31
.equ SLOT_LAYER 40  ; three layers a slot: thumbnail, date, text (40-48)
.equ MENU 0         ; button groups: the title menu and the slot screen
.equ SLOTS 1
.equ SLOT_COUNT 3
.equ NO_FILE empty  ; an empty file name: no sound, no voice
.equ CHOICE_X 400   ; the two answers, one under the other
.equ CHOICE_Y 240
.equ CHOICE_Y2 320
.equ ANSWER 0       ; system memory word 0 keeps the last answer (system.dat)
.equ RIGHT_CLICK 0  ; system buttons: the input each slot listens to
.equ WHEEL_UP 1
.equ WHEEL_DOWN 2
.equ UP_KEY 17
.equ ALL_SLOTS 0xFFFF

; ---- once, at the start ---------------------------------------------------
; Settings that no save keeps: the backlog's layout and the font of the
; slot screen's dates and texts.
boot:
    set_title_text("Example")
    history_init(0xFFE080, 0xFFFFFF, 16, 0, 0, 36, 160, 0, 120)
    history_set_rect(660, 1280, 40, 0)     ; lines from the bottom up, inside y 40 to 660
    save_set_font_size(20)
    save_set_font_color(0x000000, 0xFFFFFF)
    save_set_text_rect(48, 600)

; ---- the title --------------------------------------------------------------
title:                      ; the game starts here and comes back here at its end
    bgm_play(0, 0, 0, 250, 5, file("BGM01"), -1)   ; loop (1) and fade in (4)
title_menu:                 ; the load screen comes back here
    sp_set_ex(0, 0, 0, BG_LAYER, file("BG"))
    sp_text(0, 120, 480, "An Example Game", TITLE_LAYER)
    ; Three buttons, each showing one cell of its picture: normal, then
    ; under the mouse, then pressed (tevimage --cells 1x3). Start stands
    ; where START.pgd says; btn_set_ex places the others.
    btn_init(file("SE01"), NO_FILE, MENU)
    btn_set(1, 0, 0, start_clicked, file("START"), 0, MENU)
    btn_set_ex(60, 240, 0, 0, 410, 520, 1, 0, 0, load_clicked, file("PLATE"), 1, MENU)
    btn_set_ex(60, 240, 0, 0, 490, 520, 1, 0, 0, quit_clicked, file("PLATE"), 2, MENU)
    sp_text(0, 345, 780, "Start", 21)
    sp_text(0, 425, 780, "Load", 22)
    sp_text(0, 505, 780, "Quit", 23)
    run(1, 500, 0)          ; fade in: the queued pictures and the buttons
    wait(0, -1)             ; waits until a button's label clears the wait
    btn_release(-1, MENU)
    btn_uninit(MENU)
    sp_cls_ex(4, TITLE_LAYER)
    mov r3, r10             ; r10: the button taken (1 Start, 2 Load, 3 Quit)
    eq r3, 1
    jz not_start, r3
    jmp story
not_start:
    mov r3, r10
    eq r3, 2
    jz quit, r3
    ; The load screen: a click on a slot that holds a save loads it, which
    ; goes on where that save was made.
    sp_text(0, 80, 160, "Load which? (right click: back)", HEADER_LAYER)
    gosub slot_screen
    mov r3, r8
    ge r3, 0
    jz title_menu, r3       ; back (r8 is -1)
    is_save(r8) -> r3
    jz title_menu, r3       ; an empty slot
    load(r8)
    jmp title_menu          ; only when the save could not be read
quit:
    end
ended:
    run(0, 0, 0)            ; the game ends a few frames after end
    jmp ended

start_clicked:              ; a button's label is called like gosub
    mov r10, 1
    wait_clear()
    ret
load_clicked:
    mov r10, 2
    wait_clear()
    ret
quit_clicked:
    mov r10, 3
    wait_clear()
    ret

; ---- the story ----------------------------------------------------------------
story:
    ; The message window: text place and size, name place, font size.
    text_init(0, 550, 120, 110, 1040, 596, 120, 28)
    text_set_base(0, 530, 0, file("WINDOW"))
    text_set_color(0x301000, 0xFFC070, "Mira", 0)
    ; The player's keys, bound again after every load.
    set_load_after_process(story_keys)
    gosub story_keys
    sp_set(2, 10, CHARA_LAYER, file("CHARA"))   ; standing on the bottom edge, in the middle
    run(1, 300, 0)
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
    text(0, "The evening comes. Turn the wheel up to read again.", "Mira", NO_FILE)

    ; An eased move: 256 pixels to the right, overshooting a little (41).
    action_set_ease_move(600, 41, 0, 0, 256, CHARA_LAYER, 0)
    action_run(600, 0)
    text(0, "And I step aside. That is all.", "Mira", NO_FILE)

    ; The end: the keys go, the music fades, and a reset clears what the
    ; story left (pictures, sounds, the message window, the backlog) before
    ; the title is made again.
    system_btn_release(ALL_SLOTS)
    text_hide(0)
    bgm_stop(1000, -1)
    wait(0, 1000)
    reset
    jmp title

; ---- the player's keys during the story -----------------------------------
; A system button calls its label like gosub when its input comes, also while
; a line waits for its click.
story_keys:
    system_btn_set(0, open_backlog, WHEEL_UP)
    system_btn_set(0, open_backlog, UP_KEY)
    system_btn_set(0, open_save, RIGHT_CLICK)
    ret

; The backlog, over a veil: the wheel scrolls it, the wheel down past the
; newest line or a right click closes it.
open_backlog:
    system_btn_release(ALL_SLOTS)
    system_btn_set(0, backlog_older, WHEEL_UP)
    system_btn_set(0, backlog_newer, WHEEL_DOWN)
    system_btn_set(0, backlog_close, RIGHT_CLICK)
    text_hide(0)
    sp_set_ex(0, 0, 0, VEIL_LAYER, file("VEIL"))
    run(0, 0, 0)
    history_begin()
    mov r6, 0
backlog_wait:               ; a frame at a time until a key sets r6
    history_update()
    wait_frame()
    jz backlog_wait, r6
    history_end()
    sp_cls(VEIL_LAYER)
    text_show(0)
    run(0, 0, 0)
    system_btn_release(ALL_SLOTS)
    gosub story_keys
    ret
backlog_older:
    history_get_pos() -> r5
    history_get_max_pos() -> r4
    mov r3, r5
    lt r3, r4
    jz backlog_kept, r3     ; the oldest line is shown already
    add r5, 1
    history_set_pos(r5)
backlog_kept:
    ret
backlog_newer:
    history_get_pos() -> r5
    jz backlog_close, r5    ; at the newest line: close
    sub r5, 1
    history_set_pos(r5)
    ret
backlog_close:
    mov r6, 1
    ret

; The save screen: a click on a slot saves there. A save holds the game as
; it was at the last line shown (each line takes a snapshot), with that
; line's text and a thumbnail of the screen.
open_save:
    text_hide(0)
    sp_text(0, 80, 160, "Save where? (right click: back)", HEADER_LAYER)
    gosub slot_screen
    mov r3, r8
    ge r3, 0
    jz save_done, r3        ; back (r8 is -1)
    save(1, r8)             ; 1: the newest save from now on
save_done:
    text_show(0)
    run(0, 0, 0)
    gosub story_keys
    ret

; ---- the slot screen, for saving and loading -------------------------------
; Each slot is a plate; beside it the save's thumbnail, date and time, and
; text. Gives the slot clicked in r8, or -1 when the player right-clicks.
slot_screen:
    system_btn_release(ALL_SLOTS)
    system_btn_set(0, slot_back, RIGHT_CLICK)
    sp_set_ex(0, 0, 0, VEIL_LAYER, file("VEIL"))
    btn_init(file("SE01"), NO_FILE, SLOTS)
    mov r7, 0               ; the slot
    mov r9, 160             ; its row
    mov r4, SLOT_LAYER      ; its first layer
slot_next:
    btn_set_ex(60, 240, 0, 0, r9, 160, 1, 0, 0, slot_clicked, file("PLATE"), r7, SLOTS)
    is_save(r7) -> r3
    jz slot_drawn, r3       ; an empty slot has only its plate
    thumbnail_set(r9, 420, r7, r4)
    add r4, 1
    save_get_date(0, r9, 570, r7, r4)
    add r4, 1
    mov r5, r9
    add r5, 26
    get_save_text(r5, 570, r7, r4)
    sub r4, 2
slot_drawn:
    add r7, 1
    add r9, 160
    add r4, 3
    mov r3, r7
    lt r3, SLOT_COUNT
    jz slot_ready, r3
    jmp slot_next
slot_ready:
    mov r8, -2              ; nothing taken yet
    run(0, 0, 0)
slot_wait:                  ; a frame at a time until a click sets r8
    wait_frame()
    mov r3, r8
    eq r3, -2
    jz slot_taken, r3
    jmp slot_wait
slot_taken:
    system_btn_release(ALL_SLOTS)
    btn_release(-1, SLOTS)
    btn_uninit(SLOTS)
    sp_cls_ex(9, SLOT_LAYER)
    sp_cls(HEADER_LAYER)
    sp_cls(VEIL_LAYER)
    ret
slot_clicked:
    btn_get_push(SLOTS) -> r8   ; the number of the button clicked: the slot
    ret
slot_back:
    mov r8, -1
    ret
