/* Module handles, reference counts and the module information sections.  */
#ifndef GRUB_DL_HEADER
#define GRUB_DL_HEADER 1

#include <grub/types.h>

#ifdef __cplusplus
extern "C" {
#endif

struct grub_dl
{
  const char *name;
  int ref_count;
};
typedef struct grub_dl *grub_dl_t;

int grub_dl_ref (grub_dl_t mod);
int grub_dl_unref (grub_dl_t mod);

/* Each module becomes part of the loader's image here, so its init and fini
   functions carry the module name.  */
#define GRUB_MOD_INIT(name) \
  void grub_##name##_init (grub_dl_t mod __attribute__ ((unused))); \
  void grub_##name##_init (grub_dl_t mod __attribute__ ((unused)))
#define GRUB_MOD_FINI(name) \
  void grub_##name##_fini (void); \
  void grub_##name##_fini (void)

#define GRUB_MOD_SECTION(x) __attribute__ ((section (".module_" #x), used))

#define GRUB_MOD_LICENSE(text) \
  static const char grub_module_license[] GRUB_MOD_SECTION (license) \
    = "LICENSE=" text
#define GRUB_MOD_DEP(name) \
  static const char grub_module_depend_##name[] \
    __attribute__ ((section (".moddeps"), used)) = #name

#ifdef __cplusplus
}
#endif

#endif
