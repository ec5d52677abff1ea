; The secure enclave's firmware of the demo that scripts/halvane runs. Its firewall opens
; a window onto the host's system control registers, through which it sets where host
; core 0 starts and wakes that core; it says so on its UART, then lets the host out of
; its CPU wait.

        .org 0x30000000         ; the enclave's SRAM
        .entry start
start:  mov r1, #0x50210000     ; firewall component 1, on the enclave's way to the host
        mov r2, #1
        st4 r2, [r1, #0x10C]    ; RWE_CTRL: region 1
        mov r2, #12
        st4 r2, [r1, #0x128]    ; RGN_SIZE: 4 KiB
        mov r2, #0x70000000
        st4 r2, [r1, #0x120]    ; RGN_CFG0: the window, as the enclave sees it
        mov r2, #0x1A010000
        st4 r2, [r1, #0x130]    ; RGN_TCFG0: what it shows, the host's system control registers
        mov r2, #0x20000
        st4 r2, [r1, #0x138]    ; RGN_TCFG2: address translation on
        mov r2, #0xFFF
        st4 r2, [r1, #0x144]    ; RGN_MPL0: every kind of access
        mov r2, #2
        st4 r2, [r1, #0x114]    ; RGN_CTRL1: that permission entry on
        mov r2, #1
        st4 r2, [r1, #0x110]    ; RGN_CTRL0: the region on
        mov r2, #0x80000020
        st4 r2, [r1, #0x100]    ; PE_CTRL: protection on, no bypass
        mov r1, #0x70000000
        mov r2, #0x80000000
        st4 r2, [r1, #0x14]     ; PE0_RVBARADDR_LW: host core 0 starts in the board's DRAM
        bab failed
        mov r2, #1
        st4 r2, [r1, #0x308]    ; HOST_CPU_WAKEUP: core 0 leaves its own reset
        bab failed

        mov r1, #0x50090000     ; uart0
        mov r2, #17
        st4 r2, [r1, #0x24]     ; UARTIBRD: 115200 baud from 32 MHz
        mov r2, #23
        st4 r2, [r1, #0x28]     ; UARTFBRD
        mov r2, #0x70
        st4 r2, [r1, #0x2C]     ; UARTLCR_H: 8 bits, FIFOs on
        mov r2, #0x301
        st4 r2, [r1, #0x30]     ; UARTCR: UART and transmit enabled
        mov r6, #message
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

        mov r1, #0x5008E000
        mov r2, #0
        st4 r2, [r1]            ; HOST_SYS_RST_CTRL: the host may go
idle:   wfi
        b idle

failed: mov r0, #1              ; the window did not reach the host
        svc #0

message:
        .dword 0x6520657275636553  ; "Secure e"
        .dword 0x203A6576616C636E  ; "nclave: "
        .dword 0x726F632074736F68  ; "host cor"
        .dword 0x7261747320302065  ; "e 0 star"
        .dword 0x7830207461207374  ; "ts at 0x"
        .dword 0x3030303030303038  ; "80000000"
        .dword 0x7361656C6572202C  ; ", releas"
        .dword 0x2065687420676E69  ; "ing the "
        .dword 0x0000000A74736F68  ; "host\n"
