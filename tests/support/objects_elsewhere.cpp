// A suite whose objects come from another build folder: its executable needs one source of its own.
