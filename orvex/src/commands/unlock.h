#pragma once

/// "unlock": releases the holds on every userspace package.
void unlock();
