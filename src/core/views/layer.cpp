// Keeps the layer's library buildable before its first class lands.
