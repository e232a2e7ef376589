// Symbol visibility: the library is built with hidden visibility, and only what
// is marked MV_EXPORT reaches the dynamic symbol table.
#pragma once

#define MV_EXPORT __attribute__((visibility("default")))
