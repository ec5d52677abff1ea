; A program that never ends, for the README's time-limit example: loaded into the
; enclave's core (-a FILE), it branches to itself until a limit stops the run.

        .org 0
spin:   b spin
