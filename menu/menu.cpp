// The bar menu.
