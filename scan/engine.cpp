// scan engine
