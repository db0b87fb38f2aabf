// Key and mouse input.
