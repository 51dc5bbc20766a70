/* efiexec-run: load an EFI application with the efiexec module inside the
   GRUB/UEFI stand-in, report where it went and, if asked, run it.

   efiexec-run IMAGE [--start] [--dump FILE] [--debug]

   Prints one line each: status=0x... (what load returned), error=CODE
   MESSAGE (only when GRUB's error state was set), base=0x..., entry=0x...,
   pages=N.  --dump writes the loaded image area (SizeOfImage bytes from
   base) to FILE.  --start then runs the image: its console output appears
   as it is written, followed by exit=0x... with its exit status.  --debug
   writes the module's debug lines to standard error.

   Exit status: 0 when load (and the run) returned EFI_SUCCESS, 1 when one
   of them returned an error, 2 for a usage or file error, 128 + the signal
   number when the application crashed.  */

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <grub/err.h>
#include <sim/efi_sim.h>

#include "efiexec_view.h"

static const char *program = "efiexec-run";

static void
usage (void)
{
  fprintf (stderr, "usage: %s IMAGE [--start] [--dump FILE] [--debug]\n",
	   program);
  exit (2);
}

static unsigned char *
read_file (const char *name, size_t *size)
{
  FILE *f = fopen (name, "rb");
  if (!f)
    {
      fprintf (stderr, "%s: cannot open %s: %s\n", program, name,
	       strerror (errno));
      return NULL;
    }
  size_t cap = 1 << 16, len = 0;
  unsigned char *buf = malloc (cap);
  while (buf)
    {
      size_t n = fread (buf + len, 1, cap - len, f);
      len += n;
      if (len < cap)
	break;
      unsigned char *bigger = realloc (buf, cap * 2);
      if (!bigger)
	{
	  free (buf);
	  buf = NULL;
	  break;
	}
      buf = bigger;
      cap *= 2;
    }
  if (!buf || ferror (f))
    {
      fprintf (stderr, "%s: cannot read %s: %s\n", program, name,
	       buf ? strerror (errno) : "out of memory");
      free (buf);
      fclose (f);
      return NULL;
    }
  fclose (f);
  *size = len;
  return buf;
}

/* A device path for NAME as the firmware would give it: one media
   file-path node (backslashes, UCS-2) and the end node.  */
static grub_efi_device_path_t *
file_device_path (const char *name)
{
  size_t chars = strlen (name) + 1;
  if (chars > 30000)
    chars = 30000;
  size_t node = 4 + 2 * chars;
  unsigned char *dp = calloc (1, node + 4);
  if (!dp)
    return NULL;
  dp[0] = GRUB_EFI_MEDIA_DEVICE_PATH_TYPE;
  dp[1] = GRUB_EFI_FILE_PATH_DEVICE_PATH_SUBTYPE;
  dp[2] = (unsigned char) node;
  dp[3] = (unsigned char) (node >> 8);
  for (size_t i = 0; i + 1 < chars; i++)
    {
      unsigned char c = (unsigned char) name[i];
      dp[4 + 2 * i] = c == '/' ? '\\' : c;
    }
  dp[node] = GRUB_EFI_END_DEVICE_PATH_TYPE;
  dp[node + 1] = GRUB_EFI_END_ENTIRE_DEVICE_PATH_SUBTYPE;
  dp[node + 2] = 4;
  return (grub_efi_device_path_t *) dp;
}

/* An application that faults takes the process with it; say so first.  */
static void
crashed (int sig)
{
  static const char msg[] = "\nefiexec-run: the application crashed\n";
  if (write (STDERR_FILENO, msg, sizeof msg - 1) < 0)
    _exit (128 + sig);
  _exit (128 + sig);
}

static void
catch_crashes (void)
{
  struct sigaction sa;
  memset (&sa, 0, sizeof sa);
  sa.sa_handler = crashed;
  sigaction (SIGSEGV, &sa, NULL);
  sigaction (SIGBUS, &sa, NULL);
  sigaction (SIGILL, &sa, NULL);
  sigaction (SIGFPE, &sa, NULL);
}

static void
print_error (void)
{
  if (grub_errno == GRUB_ERR_NONE)
    return;
  size_t len = strlen (grub_errmsg);
  while (len && grub_errmsg[len - 1] == '\n')
    len--;
  printf ("error=%d %.*s\n", (int) grub_errno, (int) len, grub_errmsg);
  grub_errno = GRUB_ERR_NONE;
  grub_errmsg[0] = '\0';
}

static int
dump_image (const char *name, const struct efiexec_view *v)
{
  FILE *f = fopen (name, "wb");
  if (!f)
    {
      fprintf (stderr, "%s: cannot create %s: %s\n", program, name,
	       strerror (errno));
      return -1;
    }
  size_t n = fwrite ((const void *) v->base, 1, v->image_size, f);
  if (fclose (f) != 0 || n != v->image_size)
    {
      fprintf (stderr, "%s: cannot write %s: %s\n", program, name,
	       strerror (errno));
      return -1;
    }
  return 0;
}

int
main (int argc, char **argv)
{
  const char *image = NULL, *dump = NULL;
  int start = 0, debug = 0;

  for (int i = 1; i < argc; i++)
    {
      if (strcmp (argv[i], "--start") == 0)
	start = 1;
      else if (strcmp (argv[i], "--debug") == 0)
	debug = 1;
      else if (strcmp (argv[i], "--dump") == 0)
	{
	  if (++i == argc)
	    usage ();
	  dump = argv[i];
	}
      else if (argv[i][0] == '-' && argv[i][1] != '\0')
	{
	  fprintf (stderr, "%s: unknown option %s\n", program, argv[i]);
	  usage ();
	}
      else if (image)
	usage ();
      else
	image = argv[i];
    }
  if (!image)
    usage ();

  size_t size;
  unsigned char *buf = read_file (image, &size);
  if (!buf)
    return 2;
  grub_efi_device_path_t *path = file_device_path (image);

  efi_sim_set_debug_echo (debug);
  static struct grub_dl module = { "efiexec", 0 };
  grub_efiexec_init (&module);
  const grub_efi_loader_t *loader = efi_sim_registered_loader ();
  if (!loader)
    {
      fprintf (stderr, "%s: the efiexec loader did not register\n", program);
      return 2;
    }

  grub_efi_handle_t handle = NULL;
  grub_efi_status_t status = loader->load_image (0, grub_efi_image_handle,
						 path, buf, size, &handle);
  struct efiexec_view v;
  efiexec_view_get (&v);
  printf ("status=0x%016llx\n", (unsigned long long) status);
  print_error ();
  printf ("base=0x%lx\n", (unsigned long) v.base);
  printf ("entry=0x%lx\n", (unsigned long) v.entry);
  printf ("pages=%u\n", v.page_count);
  fflush (stdout);

  int rc = status == GRUB_EFI_SUCCESS ? 0 : 1;
  if (status != GRUB_EFI_SUCCESS)
    {
      if (start || dump)
	fprintf (stderr, "%s: %s not loaded, nothing to %s\n", program, image,
		 dump ? "dump" : "start");
      loader->unload_image (handle);
    }
  else
    {
      if (dump && dump_image (dump, &v) != 0)
	rc = 2;
      if (start && rc == 0)
	{
	  catch_crashes ();
	  efi_sim_set_console_echo (1);
	  status = loader->start_image (handle, NULL, NULL);
	  efi_sim_set_console_echo (0);
	  const char *text = efi_sim_console ();
	  size_t len = strlen (text);
	  if (len && text[len - 1] != '\n')
	    putchar ('\n');
	  print_error ();
	  printf ("exit=0x%016llx\n", (unsigned long long) status);
	  rc = status == GRUB_EFI_SUCCESS ? 0 : 1;
	}
      else
	loader->unload_image (handle);
    }

  grub_efiexec_fini ();
  free (path);
  free (buf);
  return rc;
}
