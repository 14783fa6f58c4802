// SPDX-License-Identifier: GPL-3.0-or-later

int own()
{
    int unused = 0;
    return 2;
}
