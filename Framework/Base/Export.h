#pragma once

// Marks the few entries that a deliverable exports; everything else is hidden.
#define HALVANE_EXPORT __attribute__((visibility("default")))
