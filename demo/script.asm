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
; At dusk a menu of two buttons offers the day back (the sun) or a wave (the
; moon); it lights up under the mouse, rings the bell on a click and, when
; nobody clicks, goes away after a few seconds; a right click or ESC closes
; it too.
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

main:
    set_title_text("Lumaro demo")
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
    ; The moon: the character waves at once and a while longer.
    sp_set_transition(200, 1, CHARA_LAYER, file("CHARA2"))
    run_no_wait()
    mov r4, 40
    gosub hold
menu_done:
    run(0, 0, 0)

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
