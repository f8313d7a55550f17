// The opening screen: the player spreads 20 points, then the campaign runs.
#pragma once

void new_game();
