// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Hints that only some compilers understand, as macros that are empty
// where they are not.

// Asks for the memory at `address` to be fetched ahead of its use. Building
// with QUILLBOX_NO_PREFETCH turns it off, to measure what it is worth.
#if (defined(__GNUC__) || defined(__clang__)) && !defined(QUILLBOX_NO_PREFETCH)
#define QUILLBOX_PREFETCH(address) __builtin_prefetch(address)
#else
#define QUILLBOX_PREFETCH(address) ((void)(address))
#endif

// Keeps an otherwise unreferenced object in the executable.
#if defined(__GNUC__) || defined(__clang__)
#define QUILLBOX_KEEP __attribute__((used))
#else
#define QUILLBOX_KEEP
#endif
