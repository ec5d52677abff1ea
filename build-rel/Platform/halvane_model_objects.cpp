// halvane_model is assembled from the subsystem libraries.
