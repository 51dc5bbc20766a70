/* Builds the module unchanged in this unit, so that its image record can
   be read from outside.  */
#include "../loader/efi/efiexec.c"

#include "efiexec_view.h"

void
efiexec_view_get (struct efiexec_view *view)
{
  view->source = efiexec_image.source;
  view->source_size = efiexec_image.source_size;
  view->file_path = efiexec_image.file_path;
  view->machine = efiexec_image.machine;
  view->section_count = efiexec_image.section_count;
  view->sections = efiexec_image.sections;
  view->reloc_dir = efiexec_image.reloc_dir;
  view->preferred_base = efiexec_image.preferred_base;
  view->section_alignment = efiexec_image.section_alignment;
  view->image_size = efiexec_image.image_size;
  view->header_size = efiexec_image.header_size;
  view->pages = efiexec_image.pages;
  view->page_count = efiexec_image.page_count;
  view->base = efiexec_image.base;
  view->entry = efiexec_image.entry;
  view->image_handle = efiexec_image.image_handle;
  view->exit_status = efiexec_image.exit_status;
  view->saved_exit = (const void *) efiexec_image.saved_exit;
  view->module = efiexec_image.module;
  view->ready = efiexec_image.ready;
}
