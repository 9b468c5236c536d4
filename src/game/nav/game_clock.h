// The game time that leases and sound slots are stamped with: the game
// instance's clock in seconds (0 while there is no instance). It stops while
// the game is paused, so a pause never expires a lease.
#pragma once

float GAMECLOCK_now();
