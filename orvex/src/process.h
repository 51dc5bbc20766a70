#pragma once

/// Puts the process into the state every command relies on; `main` calls it before anything
/// else:
/// - SIGCHLD at its default, so that waiting for a child works even when the parent left it
///   ignored; SIGPIPE ignored, so that a reader that goes away makes a write fail instead of
///   ending orvex half-way through a command;
/// - descriptors 0, 1 and 2 that were closed are taken by /dev/null opened in the direction
///   they cannot serve, so they keep failing as closed ones would, and no file that orvex opens
///   later (a credentials file, the package list) can end up as its standard output;
/// - standard output's stdio stream remembers why a write to it failed, for `end_process`;
/// - std::terminate (an exception that could not be raised for want of memory, or one thrown
///   where none may be) is an internal abort with a diagnostic, status 101.
void start_process();
