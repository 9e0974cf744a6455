// Entry point of the launcher window; filled in by the foundation work.
int main() {
    return 0;
}
