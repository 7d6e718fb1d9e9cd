; The demo game's script. It counts its starts in the system memory (kept in
; "system.dat" across runs), notes the count in "demo.ini" in the save
; folder, and ends by itself.
.stamp 0x20250101
.start main

.equ BOOT_COUNT 0      ; SystemMemory word: how many times the demo started

main:
    mov r1, BOOT_COUNT
    add sys[r1], 1
    write_private_profile_int(file("demo.ini"), sys[r1], "Starts", "Demo")
    end
