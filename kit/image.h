// Kit: loading images from files into handles.
#pragma once

// Loads an image, its format told by content (PNG, JPEG, BMP, TGA, ...). Paths are relative with
// backslashes ("gpr\top.gpr"); a file "name_a.ext" beside it is taken as its alpha mask. An image
// with an alpha channel, a colour key or a mask is drawn transparent by that alpha; one with none
// of them has its pure black pixels skipped. The second argument is unused (0). Returns a positive
// handle, or -1 with one line on standard error when the file is missing, empty, not an image or
// larger than 8192 pixels a side. A picture smaller than the size given for its path by
// SetNeededImageSize still loads whole (draws outside it are clipped) and is reported on one line.
// A file is reported once, however often it is loaded.
int LoadImage(const char* path, int unused);

// Cuts count cells of w x h, row by row from the top left of a grid of columns x rows, from the
// image file into handles[0 .. count - 1]. Returns 0, or -1 with the handles untouched when the
// file cannot be loaded or is smaller than the grid (reported as LoadImage reports). The last
// argument is unused (0).
int LoadImageCells(const char* path, int count, int columns, int rows, int w, int h,
                   int* handles, int unused);

// Tells the image loaders the least width and height the game draws from the picture at path, its
// rectangles and cells together (the largest size given for a path counts). A load that finds the
// picture smaller reports it on one line with both sizes. Returns 0, or -1 when the kit is not
// running or the size is not positive. Caller: LoadAllAssets, before its loads.
int SetNeededImageSize(const char* path, int width, int height);

// Width and height of a loaded image or cell. Returns 0, or -1 for a bad handle.
int GetImageSize(int image, int* width, int* height);
