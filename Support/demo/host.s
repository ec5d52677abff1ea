; Host core 0's program of the demo that scripts/halvane runs: the core starts here once
; the secure enclave has set this address and released the host. It greets through the
; host's uart0 and ends the run with exit code 0.

        .org 0x80000000         ; the board's DRAM
start:  mov r1, #0x1A510000     ; uart0
        mov r2, #17
        st4 r2, [r1, #0x24]     ; UARTIBRD: 115200 baud from 32 MHz
        mov r2, #23
        st4 r2, [r1, #0x28]     ; UARTFBRD
        mov r2, #0x70
        st4 r2, [r1, #0x2C]     ; UARTLCR_H: 8 bits, FIFOs on
        mov r2, #0x301
        st4 r2, [r1, #0x30]     ; UARTCR: UART and transmit enabled
        mov r6, #greeting
next:   ld1 r4, [r6]
        cmp r4, #0
        beq sent
full:   ld4 r5, [r1, #0x18]     ; UARTFR
        and r5, r5, #0x20       ; transmit FIFO full
        cmp r5, #0
        bne full
        st4 r4, [r1]            ; UARTDR
        add r6, r6, #1
        b next
sent:   ld4 r5, [r1, #0x18]
        and r5, r5, #0x08       ; busy until the last character is out
        cmp r5, #0
        bne sent
        mov r0, #0
        svc #0                  ; ends the run with exit code 0

greeting:
        .dword 0x7266206F6C6C6548  ; "Hello fr"
        .dword 0x2074736F68206D6F  ; "om host "
        .dword 0x6F20302065726F63  ; "core 0 o"
        .dword 0x6F49206568742066  ; "f the Io"
        .dword 0x6E61766C61485F54  ; "T_Halvan"
        .dword 0x202C303034325F65  ; "e_2400, "
        .dword 0x64657361656C6572  ; "released"
        .dword 0x2065687420796220  ; " by the "
        .dword 0x6520657275636573  ; "secure e"
        .dword 0x000A6576616C636E  ; "nclave\n"
