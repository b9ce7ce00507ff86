#pragma once
// kernel32 declarations of the simulated desktop.
