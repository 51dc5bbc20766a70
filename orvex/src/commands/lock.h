#pragma once

/// "lock": holds every userspace package with apt-mark.
void lock();
