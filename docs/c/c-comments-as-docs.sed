# Doxygen input filter for C headers written with plain comments
# (morvane-sim/fpga_model.h): the file's first comment documents the file,
# a comment opening a line documents what follows it, and a comment after
# code on the same line documents that member.
1s|^/\* |/** @file\n * |
2,$s|^\( *\)/\* |\1/** |
s|\([;,{]\) */\* \(.*\) \*/$|\1 /**< \2 */|
