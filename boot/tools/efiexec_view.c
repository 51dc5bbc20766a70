/* Builds the module unchanged in this unit, so that its image record can
   be read from outside.  */
#include "../loader/efi/efiexec.c"

#include "efiexec_view.h"

void
efiexec_view_get (struct efiexec_view *view)
{
#define EFIEXEC_VIEW_COPY(type, name) view->name = efiexec_image.name;
  EFIEXEC_VIEW_FIELDS (EFIEXEC_VIEW_COPY)
#undef EFIEXEC_VIEW_COPY
}
