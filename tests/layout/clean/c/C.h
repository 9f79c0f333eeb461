#pragma once
// #include "b/B.h" would close a circle
