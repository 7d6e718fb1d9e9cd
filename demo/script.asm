; The demo game's script. It counts its starts in the system memory (kept in
; "system.dat" across runs) and notes the count in "demo.ini" in the save
; folder; then it shows its first picture, a background with a character
; standing in the middle, holds it for about two and a half seconds and
; ends by itself.
.stamp 0x20250101
.start main

.equ BOOT_COUNT 0      ; SystemMemory word: how many times the demo started
.equ BG_LAYER 0        ; the background's layer
.equ CHARA_LAYER 10    ; the character's layer (higher layers draw on top)
.equ HOLD_FRAMES 150   ; how long the picture stays

main:
    mov r1, BOOT_COUNT
    add sys[r1], 1
    write_private_profile_int(file("demo.ini"), sys[r1], "Starts", "Demo")

    ; The background at its own position, the character at the middle slot
    ; of the stand-position grid, standing on the bottom edge. Both show
    ; together at the run, which fades them in.
    sp_set_ex(0, 0xFFFF, 0xFFFF, BG_LAYER, file("BG"))
    sp_set(2, 10, CHARA_LAYER, file("CHARA"))
    run(1, 500, 0)

    ; Every run with nothing queued lasts one frame.
    mov r2, 0
hold:
    run(0, 0, 0)
    add r2, 1
    mov r3, r2
    lt r3, HOLD_FRAMES
    jz done, r3
    jmp hold
done:
    end
