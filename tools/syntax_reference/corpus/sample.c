/*
 * Packs macro, comment, template and literal syntax into a few dense lines.
 */
#include <stdio.h>
#define MAX(a, b) ((a) > (b) ? (a) : (b))
/* a /* b */ int after = 1; */
template <typename T> constexpr T twice(T x) noexcept { return x * 2; }
int main(void) { char c = 'x'; printf("%d\n", MAX(1, 2.5e3f)); return 0; }
