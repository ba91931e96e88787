#pragma once

// Ends the running match: agents, objects and stage data released, matchState back to 2.
void EndMatch();
