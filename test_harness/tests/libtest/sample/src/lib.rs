// Tests whose only purpose is the JSON stream libtest writes about them: one of each outcome.
#[cfg(test)]
mod tests {
    #[test]
    fn passes() {}

    #[test]
    fn prints_then_passes() {
        println!("a line on stdout");
        eprintln!("a line on stderr");
    }

    #[test]
    fn prints_then_fails() {
        println!("a line before the failure");
        assert_eq!(1 + 1, 3, "one and one");
    }

    #[test]
    #[should_panic(expected = "another text")]
    fn panics_with_the_wrong_text() {
        panic!("this text");
    }

    #[test]
    #[ignore = "shows an ignored test's reason"]
    fn ignored_with_a_reason() {}

    #[test]
    #[ignore]
    fn ignored() {}

    #[test]
    fn left_out_by_the_filter() {}

    // Past libtest's 60 s warning, which it writes as an event of its own.
    #[test]
    fn runs_past_the_warning() {
        if std::env::var_os("LIBTEST_SAMPLE_SLOW").is_some() {
            std::thread::sleep(std::time::Duration::from_secs(61));
        }
    }
}
