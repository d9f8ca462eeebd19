// Keeps every library non-empty while it is being filled in.
