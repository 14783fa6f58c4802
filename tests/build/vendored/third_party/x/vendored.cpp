// SPDX-License-Identifier: GPL-3.0-or-later

int vendored()
{
    int unused = 0;
    return 1;
}
