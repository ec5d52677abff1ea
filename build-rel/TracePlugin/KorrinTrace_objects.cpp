// KorrinTrace is assembled from its own and the shared helper libraries.
