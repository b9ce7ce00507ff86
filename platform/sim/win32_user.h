#pragma once
// user32 and gdi32 declarations of the simulated desktop.
