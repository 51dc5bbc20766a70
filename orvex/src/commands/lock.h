#pragma once

/// "lock": holds every userspace package with apt-mark (util/holds.h).
void lock();
