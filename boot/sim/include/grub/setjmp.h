/* Non-local jumps of the boot environment (x86_64): the callee-saved
   registers, rsp and the return address are kept in the buffer.  It has
   room for the Microsoft x64 convention's set as well (rdi, rsi and
   xmm6-xmm15 besides rbx, rbp and r12-r15), which the host inside real
   firmware is built with.  */
#ifndef GRUB_SETJMP_HEADER
#define GRUB_SETJMP_HEADER 1

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned long long grub_jmp_buf[32];

int grub_setjmp (grub_jmp_buf env) __attribute__ ((returns_twice));
void grub_longjmp (grub_jmp_buf env, int val) __attribute__ ((noreturn));

#ifdef __cplusplus
}
#endif

#endif
