/* SPDX-License-Identifier: GPL-2.0 */
#ifndef _LINUX_COMEDI_H
#define _LINUX_COMEDI_H

#include <uapi/linux/comedi.h>

#endif
