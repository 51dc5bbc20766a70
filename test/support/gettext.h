// Message catalogue shorthands: _() translates now, N_() marks a text that is translated later.
#pragma once

#include <libintl.h>
#include <locale.h>

#define _(msgid) dcgettext(nullptr, msgid, LC_MESSAGES)
#define N_(msgid) msgid
