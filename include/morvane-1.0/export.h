/// @file
/// Symbol visibility: the library is built with hidden visibility, and only what
/// is marked MV_EXPORT reaches the dynamic symbol table.
#pragma once

/// Marks a class or function of the library's dynamic symbol table.
#define MV_EXPORT __attribute__((visibility("default")))
