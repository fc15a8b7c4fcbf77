// Placeholder until the GTK layer lands: behaves as the headless layer.
#include "window_headless.cpp"
