// Kit: loading images from files into handles.
#pragma once

// Loads an image, its format told by content (PNG, JPEG, BMP, TGA, ...). Paths are relative with
// backslashes ("gpr\top.gpr"); a file "name_a.ext" beside it is taken as its alpha mask. The second
// argument is unused (0). Returns a positive handle, or -1 with one line on standard error when the
// file is missing, empty, not an image or larger than 8192 pixels a side.
int LoadImage(const char* path, int unused);

// Cuts count cells of w x h, row by row from the top left of a grid of columns x rows, from the
// image file into handles[0 .. count - 1]. Returns 0, or -1 with the handles untouched when the
// file cannot be loaded or is smaller than the grid. The last argument is unused (0).
int LoadImageCells(const char* path, int count, int columns, int rows, int w, int h,
                   int* handles, int unused);

// Width and height of a loaded image or cell. Returns 0, or -1 for a bad handle.
int GetImageSize(int image, int* width, int* height);
