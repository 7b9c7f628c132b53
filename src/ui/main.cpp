#include <iostream>

int main() {
    std::cout << "Orvane Plugin Host\n";
    return 0;
}
