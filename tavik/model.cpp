// tavik program parts
