// Entries that realign the stack for 64-bit Windows hosts that break the calling convention.
//
// A 64-bit Windows host must call with the stack 16-byte aligned, but some leave it at 8. GCC for
// Windows can neither realign a stack in a function (the SEH unwind data it writes has no room for it)
// nor assume less than 16 bytes, and the system's own DLLs fault on such a stack too (their aligned SSE
// moves into stack slots). So on that target every entry a host calls goes through a stub that aligns
// the stack to 16 bytes and calls the real entry with the same arguments: the four register arguments
// (integer and floating point) stay where they are, the fifth and sixth (the dispatcher's ptr and opt)
// are copied above the new home area. The stub's frame is rbp-based and described to the unwinder, so a
// fault inside the entry still unwinds through it. Everything else sees an aligned stack.
// 32-bit Windows builds realign inside each function that needs it (-mincoming-stack-boundary=2), other
// systems need nothing: there the macro is not defined and the entries are the functions themselves.
#pragma once

#if defined(_WIN64) && defined(__GNUC__)
#define KSQ_REALIGNED_ENTRIES 1
/** Defines the stub `stub` (extern "C", declared by the caller with the entry's signature), which calls the
    extern "C" function `target` on a 16-byte aligned stack with up to six arguments. */
#define KSQ_REALIGNED_ENTRY_STUB(stub, target)       \
    asm(".text\n"                                    \
        ".globl " #stub "\n"                         \
        ".def " #stub "; .scl 2; .type 32; .endef\n" \
        ".p2align 4\n"                               \
        ".seh_proc " #stub "\n" #stub ":\n"          \
        "    pushq %rbp\n"                           \
        "    .seh_pushreg %rbp\n"                    \
        "    movq %rsp, %rbp\n"                      \
        "    .seh_setframe %rbp, 0\n"                \
        "    .seh_endprologue\n"                     \
        "    subq $48, %rsp\n"                       \
        "    andq $-16, %rsp\n"                      \
        "    movq 48(%rbp), %rax\n"                  \
        "    movq %rax, 32(%rsp)\n"                  \
        "    movq 56(%rbp), %rax\n"                  \
        "    movq %rax, 40(%rsp)\n"                  \
        "    call " #target "\n"                     \
        "    movq %rbp, %rsp\n"                      \
        "    popq %rbp\n"                            \
        "    ret\n"                                  \
        ".seh_endproc\n")
#else
#define KSQ_REALIGNED_ENTRIES 0
#endif
