; Host program of the firewall check, started on core 0 by the demo's enclave firmware.
; Core 0 puts the host firewall's component 13 (the board's DRAM) under protection with
; two regions: 1 MiB from 0x80000000 for the program and its flags, and the 4 KiB page at
; 0x80100000. It wakes core 1, which reads the page, so the bus grants it direct access,
; and says it is ready; core 0 then turns the page's region off and tells core 1. Core 1
; reads the page again through what it was granted: that read must be refused. Core 1
; ends the run: 0 and a line on uart0 when it was, 2 when the read went through, 1 when
; the page could not be read at first.

        .org 0x80000000         ; the board's DRAM
start:  mov r1, #0x1A8D0000     ; host firewall, component 13
        mov r2, #1
        st4 r2, [r1, #0x10C]    ; RWE_CTRL: region 1
        mov r2, #20
        st4 r2, [r1, #0x128]    ; RGN_SIZE: 1 MiB
        mov r2, #0x80000000
        st4 r2, [r1, #0x120]    ; RGN_CFG0
        mov r2, #0x1FFF
        st4 r2, [r1, #0x144]    ; RGN_MPL0: any master, every kind of access
        mov r2, #2
        st4 r2, [r1, #0x114]    ; RGN_CTRL1: that permission entry on
        mov r2, #1
        st4 r2, [r1, #0x110]    ; RGN_CTRL0: the region on
        mov r2, #2
        st4 r2, [r1, #0x10C]    ; RWE_CTRL: region 2
        mov r2, #12
        st4 r2, [r1, #0x128]    ; RGN_SIZE: 4 KiB
        mov r2, #0x80100000
        st4 r2, [r1, #0x120]    ; RGN_CFG0: the shared page
        mov r2, #0x1FFF
        st4 r2, [r1, #0x144]    ; RGN_MPL0
        mov r2, #2
        st4 r2, [r1, #0x114]    ; RGN_CTRL1
        mov r2, #1
        st4 r2, [r1, #0x110]    ; RGN_CTRL0
        mov r2, #0x80000020
        st4 r2, [r1, #0x100]    ; PE_CTRL: protection on, no bypass

        mov r4, #0x1A010000     ; host system control registers
        mov r2, #core1
        st4 r2, [r4, #0x24]     ; PE1_RVBARADDR_LW
        mov r2, #2
        st4 r2, [r4, #0x308]    ; HOST_CPU_WAKEUP: core 1
        mov r3, #flags
ready:  ld4 r2, [r3]            ; core 1 holds its grant of the page
        cmp r2, #1
        bne ready
        mov r2, #2
        st4 r2, [r1, #0x10C]    ; RWE_CTRL: region 2
        mov r2, #0
        st4 r2, [r1, #0x110]    ; RGN_CTRL0: the page's region off
        mov r2, #1
        st4 r2, [r3, #8]        ; core 1 may go on
idle:   wfi
        b idle

core1:  mov r1, #0x80100000     ; the shared page
        ld4 r2, [r1]
        bab broken
        mov r3, #flags
        mov r2, #1
        st4 r2, [r3]            ; ready
go:     ld4 r2, [r3, #8]
        cmp r2, #1
        bne go
        ld4 r2, [r1]            ; through the old grant
        bok stale

        mov r1, #0x1A510000     ; uart0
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
        mov r0, #0
        svc #0

broken: mov r0, #1
        svc #0
stale:  mov r0, #2
        svc #0

flags:  .dword 0                ; ready
        .dword 0                ; go
message:
        .dword 0x203A312065726F43  ; "Core 1: "
        .dword 0x6F76657220656874  ; "the revo"
        .dword 0x656761702064656B  ; "ked page"
        .dword 0x6665722073617720  ; " was ref"
        .dword 0x0000000A64657375  ; "used\n"
