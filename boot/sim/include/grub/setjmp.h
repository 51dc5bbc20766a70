/* Non-local jumps of the boot environment (x86_64): rbx, rbp, r12-r15, rsp
   and the return address are kept in the buffer.  */
#ifndef GRUB_SETJMP_HEADER
#define GRUB_SETJMP_HEADER 1

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned long long grub_jmp_buf[8];

int grub_setjmp (grub_jmp_buf env) __attribute__ ((returns_twice));
void grub_longjmp (grub_jmp_buf env, int val) __attribute__ ((noreturn));

#ifdef __cplusplus
}
#endif

#endif
