// app/dialog_picture: the start-up dialog's picture, built into the program from
// src/app/dialog_picture.png (drawn by tools/dialog_picture/make_dialog_picture.py).
#pragma once

#include <cstddef>

extern const unsigned char kDialogPicturePng[];
extern const size_t kDialogPicturePngSize;
