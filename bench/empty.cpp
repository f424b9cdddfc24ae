// The baseline: a C++ program that starts and does nothing.
int main() {
    return 0;
}
